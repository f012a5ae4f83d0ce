#pragma once
// Common layout for further mobile screens; no screen uses it yet.
#include "ui/Form.h"

class TfrmTelaComum_MOB : public ui::Form {
  public:
    TfrmTelaComum_MOB();
};
