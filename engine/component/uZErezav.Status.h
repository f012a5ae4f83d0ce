#pragma once
// How the browser form's notifications move the engine's status: one table and two rules, no
// side effects (the engine does what a change asks for: announce it, free the form, disconnect).
#include "base/uZErezav.Constant.h"

#include <optional>

struct TStatusMachine {
    // The status a notification leads to from the current one; nullopt when it moves nothing.
    static std::optional<TStatusType> After(TStatusType current, TTypeHeader header);
};
