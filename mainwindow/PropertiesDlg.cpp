/*
 * Builds a modeless properties dialog from three sources. QFileInfo gives the name, folder, size
 * and dates, and the list's AudioFileInfo gives the format, rate, channels and duration. A fresh
 * read of the file's tags supplies the remaining rows and the cover. Each value is a selectable
 * label in a form, named after its label text so Value can find it later. Tag rows appear only
 * when they hold text, and the cover only when its bytes decode to an image.
 */
#include "PropertiesDlg.h"

#include "DialogUnits.h"
#include "MediaProbe.h"
#include "StatusTexts.h"
#include "TagReader.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QVBoxLayout>

namespace {

QString DateText(const QDateTime& time)
{
    // An invalid time, such as a birth time the file system does not record, reads "Unknown".
    return time.isValid() ? QLocale().toString(time.toLocalTime(), QLocale::LongFormat) : QStringLiteral("Unknown");
}

QString SizeText(qint64 bytes)
{
    // The locale's rounded size comes first, then the exact byte count with the locale's digit
    // grouping.
    return QStringLiteral("%1 (%2 bytes)").arg(QLocale().formattedDataSize(bytes), QLocale().toString(bytes));
}

// The cover fits a square of this many horizontal dialog units, whatever its own size.
constexpr int CoverUnits = 112;

QString Text(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

} // namespace

CPropertiesDlg::CPropertiesDlg(const QString& path, const QString& typeText, const AudioFileInfo& info,
                               QWidget* parent)
    : QDialog(parent)
{
    // Callers create the dialog with new and keep no pointer, so closing it must free it.
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(DialogFont());
    const QFileInfo file(path);
    setWindowTitle(QStringLiteral("%1 Properties").arg(file.fileName()));

    auto* form = new QFormLayout;
    const auto row = [this, form](const QString& label, const QString& value) {
        auto* shown = new QLabel(value, this);
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // A right-to-left tag stays in the column of the other values.
        shown->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter);
        // Value looks a row up by this name, so the label text doubles as the key.
        shown->setObjectName(label);
        form->addRow(label, shown);
    };
    row(QStringLiteral("Name:"), file.fileName());
    row(QStringLiteral("Folder:"), file.absolutePath());
    // For a missing file the size row says so, and its dates come back invalid and read "Unknown".
    row(QStringLiteral("Size:"), file.exists() ? SizeText(file.size()) : QStringLiteral("The file is gone"));
    row(QStringLiteral("Created:"), DateText(file.birthTime()));
    row(QStringLiteral("Modified:"), DateText(file.lastModified()));
    row(QStringLiteral("Accessed:"), DateText(file.lastRead()));
    // A file marked Invalid shows only its format, tagged as not convertible; the rate, channel
    // and duration rows are left out.
    row(QStringLiteral("Format:"), info.Invalid ? QStringLiteral("%1 (cannot be converted)").arg(typeText) : typeText);
    if (!info.Invalid) {
        row(QStringLiteral("Sample rate:"), QString::fromStdString(FrequencyText(info.SampleRate)));
        row(QStringLiteral("Channels:"), QString::fromStdString(ChannelText(info.Channels)));
        row(QStringLiteral("Duration:"),
            QStringLiteral("%1 (%2 s)").arg(ClockText(info.Duration), QLocale().toString(info.Duration, 'f', 3)));
    }

    // What the file's tags and TagLib's look at its audio tell; rows only for what they hold.
    const FileTags read = ReadFileTags(QFile::encodeName(path).toStdString(), {.Picture = true, .Audio = true});
    const AudioTags& tags = read.Tags;
    const auto optional = [&row](const QString& label, const QString& value) {
        if (!value.isEmpty())
            row(label, value);
    };
    optional(QStringLiteral("Codec:"), Text(read.Codec));
    // A bit rate of 0 gives an empty text, and optional then adds no row.
    optional(QStringLiteral("Bit rate:"), read.Kbps ? QStringLiteral("%1 kbit/s").arg(read.Kbps) : QString());
    optional(QStringLiteral("Title:"), Text(tags.Title));
    optional(QStringLiteral("Artist:"), Text(tags.Artist));
    optional(QStringLiteral("Album:"), Text(tags.Album));
    optional(QStringLiteral("Album artist:"), Text(tags.AlbumArtist));
    optional(QStringLiteral("Track:"), Text(NumberAndTotal(tags.Track, tags.TrackTotal)));
    optional(QStringLiteral("Disc:"), Text(NumberAndTotal(tags.Disc, tags.DiscTotal)));
    optional(QStringLiteral("Date:"), Text(tags.Date));
    optional(QStringLiteral("Genre:"), Text(tags.Genre));
    optional(QStringLiteral("Composer:"), Text(tags.Composer));
    optional(QStringLiteral("Comment:"), Text(tags.Comment));

    auto* top = new QHBoxLayout;
    top->addLayout(form, 1);
    // A picture whose bytes do not decode to an image adds no cover label.
    if (tags.Picture) {
        const std::vector<unsigned char>& bytes = tags.Picture->Data;
        const QImage image = QImage::fromData(bytes.data(), static_cast<int>(bytes.size()));
        if (!image.isNull()) {
            // Converts the cover's width in dialog units to pixels for this font. Scaling keeps
            // the aspect ratio, so the longer side ends up equal to side.
            const int side = DialogUnits(font()).X(CoverUnits);
            auto* cover = new QLabel(this);
            cover->setObjectName(QStringLiteral("Cover"));
            cover->setPixmap(QPixmap::fromImage(
                image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
            cover->setAlignment(Qt::AlignTop | Qt::AlignRight);
            top->addWidget(cover, 0, Qt::AlignTop);
        }
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close rejects, and close() then deletes the dialog because of WA_DeleteOnClose.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
}

// Returns an empty string for a label that has no row, for example the tag rows left out because
// they were empty.
QString CPropertiesDlg::Value(const QString& label) const
{
    const auto* shown = findChild<QLabel*>(label);
    return shown ? shown->text() : QString();
}
