/*
 * Works out a resized dialog's list width and, for each direction, a scroll range covering what
 * the client area has lost since opening.
 */
#include "svcportalsettings/dialog_scrolling.h"

#include <algorithm>

namespace svcportalsettings {

namespace {

constexpr int kListRightMargin = 25;

ScrollBarRange Missing(int atOpening, int now) {
  const int missing = std::max(0, atOpening - now);
  // Integer division: 200 missing gives {200, 20, 2}, 9 gives {9, 0, 0}.
  return {missing, missing / 10, missing / 100};
}

}  // namespace

ResizedLayout LayoutForClientSize(const OpeningSizes& opening, int clientWidth, int clientHeight) {
  ResizedLayout layout;
  layout.listWidth =
      clientWidth > opening.windowWidth ? clientWidth - kListRightMargin : opening.listWidth;
  layout.horizontal = Missing(opening.windowWidth, clientWidth);
  layout.vertical = Missing(opening.windowHeight, clientHeight);
  return layout;
}

}  // namespace svcportalsettings
