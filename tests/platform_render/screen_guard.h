#pragma once
#include "platform/core/engine.h"

namespace gs::test {
// Sets the screen size for one test and puts the old one back.
class ScreenSize {
public:
    ScreenSize(int w, int h) : m_w(Screen::width()), m_h(Screen::height()) { Screen::SetResolution(w, h); }
    ~ScreenSize() { Screen::SetResolution(m_w, m_h); }

private:
    int m_w, m_h;
};
}  // namespace gs::test
