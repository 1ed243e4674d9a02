#pragma once
// While a save runs because the user is leaving a text box, the views that
// it refreshes must not pull the focus back to the day memo: the focus
// belongs where the user was going.

namespace kv {

class FocusHold
{
public:
    FocusHold() { ++s_depth; }
    ~FocusHold() { --s_depth; }
    FocusHold(const FocusHold &) = delete;
    FocusHold &operator=(const FocusHold &) = delete;

    // True while some hold is alive: nobody moves the focus.
    static bool active() { return s_depth > 0; }

private:
    static inline int s_depth = 0;
};

} // namespace kv
