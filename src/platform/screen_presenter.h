// Something that shows the screen model to the operator. The program calls
// Present after each output step and before it waits; a presenter may skip
// calls that come too soon after the last drawing unless `force` is set.
#pragma once

#include "platform/screen_model.h"

namespace horavel {

class ScreenPresenter {
 public:
  virtual ~ScreenPresenter() = default;
  virtual void Present(ScreenModel& screen, bool force) = 0;
};

}  // namespace horavel
