// Hook tables filled with harmless no-ops, for tests that need every hook of a table
// present but observe only a few: each member that the program must provide becomes a
// function that does nothing and answers a value-initialised result (false, 0, null, an
// empty string or struct); members with a documented default stay empty, so that the
// table's owner does what its header documents. A test then sets the members it observes:
//   ScopedTable<TearDownServices> saved(tearDownServices());
//   fillNoOpHooks(tearDownServices());
//   tearDownServices().trace = [&](const std::string& step) { ... };
// The table's member list must be included: the core tables list theirs beside their
// definitions, the others are in render/scene/renderhooktables.h or app/wiring/apphooktables.h.
#pragma once

#include <functional>
#include <type_traits>

#include "core/hooks/hooktable.h"

namespace testsupport {

template <class Hook>
struct NoOpHook;

template <class R, class... Args>
struct NoOpHook<std::function<R(Args...)>> {
    static std::function<R(Args...)> make() {
        return [](Args...) -> R {
            if constexpr (!std::is_void_v<R>) return R{};
        };
    }
};

// Fills every member of `table` without a documented default with a no-op (see above).
template <class Table>
void fillNoOpHooks(Table& table) {
    forEachHook(table, [](const char*, auto& hook, bool hasDefault) {
        using Hook = std::decay_t<decltype(hook)>;
        hook = hasDefault ? Hook() : NoOpHook<Hook>::make();
    });
}

// A table of `Table` filled by fillNoOpHooks.
template <class Table>
Table noOpHooks() {
    Table table;
    fillNoOpHooks(table);
    return table;
}

}  // namespace testsupport
