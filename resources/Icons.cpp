#include "Icons.h"

QList<QIcon> HeaderSortImages()
{
    return {QIcon(QStringLiteral(":/icons/sort-none.svg")),
            QIcon(QStringLiteral(":/icons/sort-ascending.svg")),
            QIcon(QStringLiteral(":/icons/sort-descending.svg"))};
}
