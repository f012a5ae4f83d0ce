#pragma once
// The page for desktop browsers: an empty picture area and a button without action.
#include "ui/Form.h"

class TMainForm : public ui::Form {
  public:
    TMainForm();
};
