#pragma once

#include <QIcon>
#include <QList>

// The file list header's images, by image index: 0 no arrow (a blank that keeps the
// heading in place), 1 ascending, 2 descending.
QList<QIcon> HeaderSortImages();
