// Saves a table of hooks (or any copyable settings struct) for a scope and puts the saved
// table back when the scope ends, so that a test's fakes never outlive it:
//   ScopedTable<FacadeServices> services(facadeServices(), ScopedTable<FacadeServices>::kClear);
#pragma once

#include <utility>

template <class Table>
class ScopedTable {
public:
    enum Start { kKeep, kClear };  // kClear: the table starts empty (every member default)

    explicit ScopedTable(Table& table, Start start = kKeep) : table_(table), saved_(table) {
        if (start == kClear) table_ = Table{};
    }
    ~ScopedTable() { table_ = std::move(saved_); }
    ScopedTable(const ScopedTable&) = delete;
    ScopedTable& operator=(const ScopedTable&) = delete;

private:
    Table& table_;
    Table saved_;
};
