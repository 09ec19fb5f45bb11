// The shadows' model: tables, frame, bitmaps and hit codes. The windows are in window_shadows.cpp.
#include "app/shadow_model.h"

#include "windows.h"

#include <QPainter>

#include <algorithm>

#include <climits>

// The square is 24 pixels on a side, so buildTables makes S 24 and, with s at 1, S2 26.
const QRect g_shadowSpriteRect(261, 57, 24, 24);

// Fills S, s, S2, the S2-by-S2 table T and the profile A, then derives M from A; every other
// member uses these, so it runs before createBitmaps. All fields are reset first, so on false the
// tables are empty and M is 0.
bool PsShadowModel::buildTables(const QImage& sprite)
{
    S = g_shadowSpriteRect.width();
    s = 1;
    S2 = S + 2 * s;
    A.clear();
    T.clear();
    M = 0;
    if (sprite.isNull() || !sprite.rect().contains(g_shadowSpriteRect))
        return false;

    // The square's blue channel, inverted, becomes its alpha; the colour bytes become 0.
    QImage square(S, S, QImage::Format_ARGB32_Premultiplied);
    // The painter composites the sprite over the square, so starting from all-zero pixels leaves
    // exactly the sprite's pixels.
    square.fill(0);
    {
        QPainter painter(&square);
        painter.drawImage(QPoint(0, 0), sprite, g_shadowSpriteRect);
    }
    // The XOR inverts the low 24 bits and the shift keeps only the low (blue) byte, now in the
    // alpha byte: a blue of 0x40 becomes alpha 0xBF with zero colour.
    for (int row = 0; row < S; ++row) {
        auto* line = reinterpret_cast<uint32_t*>(square.scanLine(row));
        for (int col = 0; col < S; ++col)
            line[col] = (line[col] ^ 0x00FFFFFFu) << 24;
    }

    // The first 2s rows and columns keep the value 1; the square fills the rest shifted by 2s,
    // each entry at least 1, so square pixel (0, 0) lands at T(2, 2).
    T.assign(size_t(S2) * size_t(S2), 1);
    for (int j = 2 * s; j < S2; ++j) {
        const auto* line = reinterpret_cast<const uint32_t*>(square.constScanLine(j - 2 * s));
        for (int i = 2 * s; i < S2; ++i)
            T[size_t(j) * size_t(S2) + size_t(i)] = static_cast<unsigned char>(qMax(1u, line[i - 2 * s] >> 24));
    }

    // The profile: the last row from its start for as long as it does not fall.
    int previous = 0;
    // The padding columns make the first 2s entries 1, so A[0] is 1 whenever this loop runs; a
    // bottom row that does not fall over its first 14 entries and then drops gives A 14 entries.
    for (int i = 0; i < S2; ++i) {
        const int value = table(i, S2 - 1);
        if (value < previous)
            break;
        A.push_back(static_cast<unsigned char>(value));
        previous = value;
    }
    // The 2s padding entries are not part of the edge: 14 entries give M = 12.
    M = int(A.size()) - 2 * s;
    if (M < 1) {
        M = 0;
        return false;
    }
    return true;
}

// The frame is zeroed, so the next placeFrame treats every strip as changed.
bool PsShadowModel::createBitmaps(int newMaxWidth, int newMaxHeight)
{
    maxWidth = newMaxWidth;
    maxHeight = newMaxHeight;
    for (int i = 0; i < 4; ++i) {
        const bool horizontal = i == Top || i == Bottom;
        bitmaps[i] = QImage(horizontal ? maxWidth : M, horizontal ? M : maxHeight, QImage::Format_ARGB32_Premultiplied);
        if (bitmaps[i].isNull()) {
            // One failed image drops all four, so no half-made set remains.
            bitmaps = {};
            maxWidth = maxHeight = 0;
            return false;
        }
        bitmaps[i].fill(0);
    }
    x = y = w = h = 0;
    paintAll(3);
    return true;
}

// L is how many columns each end region of a top or bottom strip spans (S 24, M 12, s 1 give 13).
// For Top with length 100, column 0 reads table column 13, column 99 mirrors to the same column
// 13, and column 50 at row 5 takes A[5].
int PsShadowModel::alpha(int index, int length, int c, int r) const
{
    const int L = S - M + s;
    switch (index) {
    case Top:
        if (r < 2 * s)
            return A[0];
        if (c < L)
            return table(c + M + s, r);
        if (c >= length - L)
            return table(length - 1 - c + M + s, r);
        return A[size_t(r)];
    case Bottom: {
        // Bottom flips its rows: with M 12 and s 1, row 0 reads table row 13 and row 11 reads
        // table row 2.
        const int j = M + 2 * s - 1 - r;
        if (c < L)
            return table(c + M + s, j);
        if (c >= length - L)
            return table(length - 1 - c + M + s, j);
        return A[size_t(j)];
    }
    default: {
        // Right mirrors its columns: with M 12 and s 1 its column 0 reads k 12 and Left's column 0
        // reads k 1; the last S rows read the table mirrored, so the last row reads table row 2s.
        const bool right = index == Right;
        if (r < 2 * s && (right ? c >= M - s : c < s))
            return A[0];
        const int k = right ? M + s - 1 - c : c + s;
        if (r < S + 2 * s)
            return table(k, r);
        if (r >= length - S)
            return table(k, length - 1 - r + 2 * s);
        return A[size_t(k)];
    }
    }
}

// Clamping keeps any range that starts below zero or runs past the bitmap inside it; an empty
// range paints nothing.
void PsShadowModel::paintPixels(int index, int length, int c0, int c1, int r0, int r1)
{
    QImage& image = bitmaps[index];
    c0 = qMax(c0, 0);
    r0 = qMax(r0, 0);
    c1 = qMin(c1, image.width());
    r1 = qMin(r1, image.height());
    for (int r = r0; r < r1; ++r) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(r));
        for (int c = c0; c < c1; ++c)
            line[c] = qPremultiply(qRgba(red, green, blue, alpha(index, length, c, r)));
    }
}

void PsShadowModel::fill(int index, const QRect& area, int alphaValue)
{
    QImage& image = bitmaps[index];
    // An area outside the image clips to an empty rectangle whose bottom lies above its top, so no
    // row is filled; right() and bottom() are inclusive, hence the + 1 below.
    const QRect clipped = area & image.rect();
    const QRgb pixel = qPremultiply(qRgba(red, green, blue, alphaValue));
    for (int r = clipped.top(); r <= clipped.bottom(); ++r) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(r));
        std::fill(line + clipped.left(), line + clipped.right() + 1, pixel);
    }
}

// Between the end regions alpha depends only on the row (top, bottom) or column (right, left), so
// one sample at from serves the whole line.
void PsShadowModel::paintMiddle(int index, int length, int from, int to)
{
    // Along the middle every row (top, bottom) or column (right, left) carries one value.
    for (int i = 0; i < M; ++i) {
        if (index == Top || index == Bottom)
            fill(index, QRect(from, i, to - from, 1), alpha(index, length, from, i));
        else
            fill(index, QRect(i, from, 1, to - from), alpha(index, length, i, from));
    }
}

void PsShadowModel::paintAll(int which)
{
    // With S 24, M 12 and s 1, bit 1 paints columns 0 to 12 of all M rows and bit 2 paints rows 0
    // to 25 of all M columns.
    const int L = S - M + s;
    if (which & 1) {
        for (int index : {Top, Bottom})
            paintPixels(index, stripLength(index, w, h), 0, L, 0, M);
    }
    if (which & 2) {
        for (int index : {Right, Left})
            paintPixels(index, stripLength(index, w, h), 0, M, 0, S + 2 * s);
    }
}

void PsShadowModel::paintRightCorners(int frameWidth)
{
    const int L = S - M + s;
    // W is the strip length; a frame 200 wide with M 12 gives W 176 and repaints columns 163 to
    // 175.
    const int W = frameWidth - 2 * M;
    for (int index : {Top, Bottom})
        paintPixels(index, W, W - L, W, 0, M);
}

void PsShadowModel::paintBottomCorners(int frameHeight)
{
    for (int index : {Right, Left})
        paintPixels(index, frameHeight, 0, M, frameHeight - S, frameHeight);
}

namespace {

// The least length of at least need that doubling from length reaches.
int grownLength(int length, int need)
{
    int grown = qMax(length, 1);
    while (grown < need && grown <= INT_MAX / 2)
        grown *= 2;
    return qMax(grown, need);
}

} // namespace

void PsShadowModel::repaintHorizontal(int nw)
{
    const int L = S - M + s;
    // W − L is where the right-hand end starts, and the old middle up to the old right end is
    // already painted: with S 24, M 12 and s 1, a width going from 200 to 300 repaints middle
    // columns 163 to 262, then the end from 263.
    int first = w > 2 * (S + s) ? w - M - S - s : L;
    const int last = nw - M - S - s;
    if (nw > maxWidth) {
        // However long the frame, the bitmaps grow to hold it.
        maxWidth = grownLength(maxWidth, nw);
        for (int index : {Top, Bottom}) {
            bitmaps[index] = QImage(maxWidth, M, QImage::Format_ARGB32_Premultiplied);
            bitmaps[index].fill(0);
        }
        paintAll(1);
        // The new bitmaps hold only their left ends, so the whole middle is painted.
        first = L;
    }
    const int W = nw - 2 * M;
    // When the frame narrows, last is not above first and only the right-hand end is repainted;
    // columns past the new length lie outside stripRect's width.
    if (last > first) {
        paintMiddle(Top, W, first, last);
        paintMiddle(Bottom, W, first, last);
    }
    paintRightCorners(nw);
}

void PsShadowModel::repaintVertical(int nh)
{
    // The same scheme along the height: a height going from 400 to 500 with S 24 repaints middle
    // rows 376 to 475, then paintBottomCorners the last 24.
    int first = h > 2 * S + 2 * s ? h - S : S + 2 * s;
    const int last = nh - S;
    if (nh > maxHeight) {
        maxHeight = grownLength(maxHeight, nh);
        for (int index : {Right, Left}) {
            bitmaps[index] = QImage(M, maxHeight, QImage::Format_ARGB32_Premultiplied);
            bitmaps[index].fill(0);
        }
        paintAll(2);
        first = S + 2 * s;
    }
    if (last > first) {
        paintMiddle(Right, nh, first, last);
        paintMiddle(Left, nh, first, last);
    }
    paintBottomCorners(nh);
}

std::array<PsShadowModel::StripAction, 4> PsShadowModel::placeFrame(int nx, int ny, int nw, int nh)
{
    // Below 2S + 2s (50 for S 24, s 1) the two ends of a strip would overlap.
    nh = qMax(nh, 2 * S + 2 * s);
    nw = qMax(nw, 2 * S + 2 * s);
    std::array<StripAction, 4> actions{Keep, Keep, Keep, Keep};
    const bool moved = nx != x || ny != y;
    // A new width repaints and resizes top and bottom; a move alone shifts them; a height change
    // alone moves only the bottom, whose y depends on h, just as the right strip moves when only
    // the width changes.
    if (nw != w) {
        repaintHorizontal(nw);
        actions[Top] = actions[Bottom] = Place;
    } else if (moved) {
        actions[Top] = actions[Bottom] = Move;
    } else if (nh != h) {
        actions[Bottom] = Move;
    }
    if (nh != h) {
        repaintVertical(nh);
        actions[Right] = actions[Left] = Place;
    } else if (moved) {
        actions[Right] = actions[Left] = Move;
    } else if (nw != w) {
        actions[Right] = Move;
    }
    // The repaint steps read the old w and h to find what is already painted, so the new frame is
    // stored only after them.
    x = nx;
    y = ny;
    w = nw;
    h = nh;
    return actions;
}

// For x 100, y 50, w 300, h 200 and M 12, Top is (112, 50, 276, 12) and Right is (388, 50, 12,
// 200): top and bottom run between the side strips, which take the full height.
QRect PsShadowModel::stripRect(int index) const
{
    switch (index) {
    case Top:
        return QRect(x + M, y, w - 2 * M, M);
    case Right:
        return QRect(x + w - M, y, M, h);
    case Bottom:
        return QRect(x + M, y + h - M, w - 2 * M, M);
    default:
        return QRect(x, y, M, h);
    }
}

// Side strips split by screen row: with y 50, h 200 and edgeHeight 20, row 60 gives HTTOPRIGHT and
// row 235 HTBOTTOMRIGHT on the right strip.
int PsShadowModel::hitCode(int index, int cy, int edgeHeight) const
{
    switch (index) {
    case Top:
        return HTTOP;
    case Bottom:
        return HTBOTTOM;
    case Right:
        return cy < y + edgeHeight ? HTTOPRIGHT : (cy >= y + h - edgeHeight ? HTBOTTOMRIGHT : HTRIGHT);
    default:
        return cy < y + edgeHeight ? HTTOPLEFT : (cy >= y + h - edgeHeight ? HTBOTTOMLEFT : HTLEFT);
    }
}

void PsShadowModel::setColor(QColor color)
{
    // Only pixels painted afterwards take the colour; restartFrame repaints what is already there.
    red = static_cast<unsigned char>(color.red());
    green = static_cast<unsigned char>(color.green());
    blue = static_cast<unsigned char>(color.blue());
}

void PsShadowModel::restartFrame()
{
    // Needs built tables for A[0]. Every pixel the last frame could have painted becomes A[0] in
    // the new colour, the ends are repainted, and the zero frame makes the next placeFrame repaint
    // each middle from its start end.
    for (int index : {Top, Bottom}) {
        if (w)
            fill(index, QRect(0, 0, w, M), A[0]);
    }
    for (int index : {Right, Left}) {
        if (h)
            fill(index, QRect(0, 0, M, h), A[0]);
    }
    paintAll(3);
    x = y = w = h = 0;
}

void PsShadowModel::releaseBitmaps()
{
    // With both lengths 0, a later placeFrame regrows the bitmaps by doubling from 1.
    bitmaps = {};
    maxWidth = maxHeight = 0;
}
