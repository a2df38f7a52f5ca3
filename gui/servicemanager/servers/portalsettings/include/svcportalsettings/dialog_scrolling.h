// How dialog 168 follows a resize: the list widens only beyond the size at opening, and
// the scroll bars cover what the window lacks of its size at opening.
#pragma once

namespace svcportalsettings {

struct ScrollBarRange {
  int maximum = 0;  // positions run from 0 to the missing extent
  int page = 0;     // a tenth of it
  int line = 0;     // a hundredth of it

  bool operator==(const ScrollBarRange&) const = default;
};

struct ResizedLayout {
  int listWidth = 0;
  ScrollBarRange horizontal, vertical;

  bool operator==(const ResizedLayout&) const = default;
};

struct OpeningSizes {
  int windowWidth = 0, windowHeight = 0;
  int listWidth = 0;
};

// The list's width and the scroll bars for a new client size: the list widens to the
// client width less 25 once that exceeds the window width at opening, else keeps its
// width; the missing extent is the size at opening less the client size, never below 0.
ResizedLayout LayoutForClientSize(const OpeningSizes& opening, int clientWidth, int clientHeight);

}  // namespace svcportalsettings
