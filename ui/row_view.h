#pragma once
// The one way a list that a server fills is drawn: a frame lays out only the rows the window
// shows, found from where the rows lie (a fixed step, or the places measured when the list was
// last laid out whole) and the clip rectangle alone, so a list of millions costs a frame what a
// list of a hundred does. The row that holds the widget in use (a field being typed into) is
// laid out too wherever it has scrolled: the UI library lets go of a widget not drawn in a frame.
#include <cstddef>
#include <cstdint>
#include <vector>

// Rows [first, last) of a list.
struct RowSpan {
    size_t first = 0, last = 0;
};

// Rows of a list of count rows, row i starting at top + i * step and height high, that meet the
// current window's clip rectangle. top is a double: a row far down a long list lies where a float
// no longer holds whole pixels.
RowSpan rowsInView(double top, double step, double height, size_t count);

// Rows of a list whose row i begins tops[i] below top and ends where the next begins (tops holds
// one more entry than there are rows: the list's end) that meet the current window's clip
// rectangle.
RowSpan rowsInView(double top, const std::vector<float>& tops);

// Screen y of row i; near the window it is a float again.
inline float rowTop(double top, double step, size_t i) { return float(top + step * double(i)); }

// The step of rows that the UI library lays out one below the other, each height high: its item
// spacing added and the sum cut to whole pixels, as its cursor moves.
double itemStep(float height);

// Rows the lists have laid out since the program started: what shows that a frame lays out only
// the rows in view.
size_t listRowsLaidOut();

// Whether the widget in use was drawn in this frame so far.
bool activeWidgetDrawn();

// Which row of one list holds the widget in use, kept from the frame that drew it to the next.
class HeldRow {
public:
    // Lays out the rows in view and the held row, in order: row(i) draws row i, gap(from, to)
    // gives the rows [from, to) that are left out their place (from may equal to). Notes the row
    // that drew the widget in use for the next frame.
    template <class Row, class Gap>
    void each(RowSpan inView, size_t count, Row&& row, Gap&& gap) {
        size_t at = 0, next = kNone;
        for (const RowSpan& span : spans(inView, count)) {
            gap(at, span.first);
            for (size_t i = span.first; i < span.last; ++i) {
                const bool before = activeWidgetDrawn();
                row(i);
                if (!before && activeWidgetDrawn()) next = i;
            }
            at = span.last;
            if (span.first != inView.first || span.last != inView.last) counted(span.last - span.first);
        }
        gap(at, count);
        held_ = next;
    }
    template <class Row>
    void each(RowSpan inView, size_t count, Row&& row) {
        each(inView, count, row, [](size_t, size_t) {});
    }
    // A list laid out whole notes its holder through this.
    void hold(size_t row) { held_ = row; }

private:
    static constexpr size_t kNone = SIZE_MAX;
    std::vector<RowSpan> spans(RowSpan inView, size_t count) const;
    static void counted(size_t rows);
    size_t held_ = kNone;
};
