/*
 * Gives each cycle status its fixed lower-case word; a value outside the enumeration falls through
 * to "ok".
 */
#include "modulecycle.h"

namespace polling {

const char* statusName(ModuleCycle::Status status)
{
    switch (status) {
    case ModuleCycle::Status::Ok:
        return "ok";
    case ModuleCycle::Status::Absent:
        return "absent";
    case ModuleCycle::Status::Timeout:
        return "timeout";
    case ModuleCycle::Status::Unplugged:
        return "unplugged";
    }
    return "ok";
}

} // namespace polling
