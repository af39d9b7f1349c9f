#pragma once
// An X server resets itself when its last client leaves, and the next
// program to connect waits for that reset (Xvfb takes tens of milliseconds):
// a cost of the test display, not of the program measured, and one that
// falls unevenly on programs that connect early and late. A start-up
// benchmark holds one of these for its whole run so that no run pays for a
// reset.

namespace vlm_bench {

class DisplayHold {
public:
    DisplayHold();
    ~DisplayHold();
    DisplayHold(const DisplayHold&) = delete;
    DisplayHold& operator=(const DisplayHold&) = delete;

private:
    void* display_;  // the connection; none without a display
};

}  // namespace vlm_bench
