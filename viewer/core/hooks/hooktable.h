// The members of a hook table (a struct of std::function members filled by the features
// that provide them) listed by name, so that start-up can report which ones are still empty
// and tests can walk a table. Each table's list is a specialisation of HookTable<Table>,
// written with HOOK_TABLE; a member "with a documented default" may stay empty (the table's
// owner then does what its header documents), the others are provided by a feature:
//   HOOK_TABLE(MeshHooks, HOOK_DEFAULT(bodyType), HOOK_PROVIDED(frontViewXAxis), ...);
// The build fails while a list misses a member of its table.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

template <class Table>
struct HookTable;  // specialised per table: `name` and `members`

template <class Table, class Hook>
struct HookMember {
    const char* name;
    Hook Table::*member;
    bool hasDefault;  // empty is a documented default, not a missing provider
};

template <class Table, class Hook>
constexpr HookMember<Table, Hook> hookMember(const char* name, Hook Table::*member, bool hasDefault) {
    return {name, member, hasDefault};
}

// Every member of a hook table is a std::function, and all std::function types have one
// size: a list is complete when its length times that size is the table's size.
template <class Table>
constexpr bool hookTableListsEveryMember() {
    constexpr std::size_t hookSize = sizeof(std::function<void()>);
    return sizeof(Table) % hookSize == 0 &&
           std::tuple_size_v<std::decay_t<decltype(HookTable<Table>::members)>> * hookSize == sizeof(Table);
}

// The list of `Table`: HOOK_PROVIDED(member) and HOOK_DEFAULT(member) entries, every member
// once, in the table's order.
#define HOOK_TABLE(Table, ...)                                                 \
    template <>                                                                \
    struct HookTable<Table> {                                                  \
        using T = Table;                                                       \
        static constexpr const char* name = #Table;                            \
        static constexpr auto members = std::make_tuple(__VA_ARGS__);          \
    };                                                                         \
    static_assert(hookTableListsEveryMember<Table>(), #Table ": a member missing from its list")
#define HOOK_PROVIDED(m) hookMember(#m, &T::m, false)
#define HOOK_DEFAULT(m) hookMember(#m, &T::m, true)

// Calls visit(name, member, hasDefault) for each member of `table` in the list's order
// (`member` is the std::function itself, const when the table is).
template <class Table, class Visit>
void forEachHook(Table& table, Visit&& visit) {
    using Bare = std::remove_const_t<Table>;
    std::apply([&](const auto&... m) { (visit(m.name, table.*(m.member), m.hasDefault), ...); },
               HookTable<Bare>::members);
}

// The names of the members of `table` that are empty and have no documented default.
template <class Table>
std::vector<std::string> emptyHookMembers(const Table& table) {
    std::vector<std::string> names;
    forEachHook(table, [&names](const char* name, const auto& hook, bool hasDefault) {
        if (!hook && !hasDefault) names.emplace_back(name);
    });
    return names;
}

// "hook table <name>: empty members: a, b" ("none" when every member is filled).
template <class Table>
std::string emptyHookMembersLine(const Table& table) {
    std::string line = std::string("hook table ") + HookTable<Table>::name + ": empty members: ";
    const std::vector<std::string> names = emptyHookMembers(table);
    if (names.empty()) return line + "none";
    for (std::size_t k = 0; k < names.size(); ++k) line += (k ? ", " : "") + names[k];
    return line;
}

// The names of a table's members in the list's order, with their default flags.
struct HookMemberName {
    const char* name;
    bool hasDefault;
};
template <class Table>
std::vector<HookMemberName> hookMemberNames() {
    return std::apply([](const auto&... m) { return std::vector<HookMemberName>{{m.name, m.hasDefault}...}; },
                      HookTable<Table>::members);
}
