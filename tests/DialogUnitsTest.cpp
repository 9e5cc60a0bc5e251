#include "DialogUnits.h"

#include <gtest/gtest.h>

TEST(DialogUnits, ScaleWithTheFontAndKeepNeighboursTouching)
{
    QFont font = DialogFont();
    font.setPixelSize(12);
    const DialogUnits small(font);
    font.setPixelSize(24);
    const DialogUnits large(font);

    EXPECT_GT(small.BaseX(), 0);
    EXPECT_GT(small.BaseY(), 0);
    // Base units are whole pixels, so doubling the font may round either way.
    EXPECT_NEAR(large.BaseX(), 2 * small.BaseX(), 1);
    EXPECT_NEAR(large.BaseY(), 2 * small.BaseY(), 1);
    EXPECT_EQ(small.X(400), 100 * small.BaseX());

    // Controls that touch in dialog units touch in pixels, whatever the rounding.
    for (int x = 0; x < 40; ++x) {
        const QRect left = small.Rect(x, 3, 7, 5);
        const QRect right = small.Rect(x + 7, 3, 9, 5);
        ASSERT_EQ(left.right() + 1, right.left()) << x;
        ASSERT_EQ(left.top(), right.top());
    }
}
