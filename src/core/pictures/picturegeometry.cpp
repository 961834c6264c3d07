/*
 * Computes the rectangle in which a picture is drawn inside an area, and the size at which a
 * picture is printed on a page.
 */
#include "pictures/picturegeometry.h"

QRect pictureDrawRect(QSize picture, QSize area, bool stretch, bool proportional) {
    const int w = picture.width();
    const int h = picture.height();
    const int cw = area.width();
    const int ch = area.height();
    int width = w;
    int height = h;
    // Without stretch, and when proportional fitting is off or the picture already fits, the
    // natural size is kept and centred. An oversized picture can then get negative offsets: 300
    // wide in a 200 area gives x = -50.
    if (stretch || (proportional && (w > cw || h > ch))) {
        // A zero or negative picture dimension falls through to filling the whole area.
        if (proportional && w > 0 && h > 0) {
            const double a = static_cast<double>(w) / h;
            // static_cast<int> of a double cuts toward zero.
            if (w > h) {
                width = cw;
                // Example: 400 x 300 in 200 x 200 gives a = 1.333, width 200, height 150, placed
                // at (0, 25).
                height = static_cast<int>(cw / a);
                if (height > ch) {
                    height = ch;
                    width = static_cast<int>(ch * a);
                }
            } else {
                height = ch;
                width = static_cast<int>(ch * a);
                if (width > cw) {
                    width = cw;
                    height = static_cast<int>(cw / a);
                }
            }
        } else {
            width = cw;
            height = ch;
        }
    }
    // Integer division truncates toward zero, also for negative differences.
    return QRect((cw - width) / 2, (ch - height) / 2, width, height);
}

QSize printFitSize(QSize picture, QSize page) {
    if (picture.width() <= 0 || picture.height() <= 0)
        return QSize(0, 0);
    // Every intermediate is stored as a float, as the fitting rule asks.
    float w = static_cast<float>(picture.width());
    float h = static_cast<float>(picture.height());
    const float r = w / h;
    const int pw = page.width();
    const int ph = page.height();
    // A picture smaller than the page in both directions is first enlarged along its longer side.
    // Example: 100 x 50 on 400 x 300 becomes 400 x 200.
    if (pw > w && ph > h) {
        if (w >= h) {
            w = static_cast<float>(pw);
            h = w / r;
        } else {
            h = static_cast<float>(ph);
            w = h * r;
        }
    }
    // Then whichever side is too large is shrunk, keeping the ratio. Example: 500 x 100 on 400 x
    // 300 becomes 400 x 80.
    if (w > pw) {
        w = static_cast<float>(pw);
        h = w / r;
    }
    if (h > ph) {
        h = static_cast<float>(ph);
        w = h * r;
    }
    return QSize(static_cast<int>(w), static_cast<int>(h));
}
