/*
 * Takes one chosen record out of a line list and puts it back on undo, while the store is told
 * when the erase begins and ends. The constructor captures the record, and execute finds it again
 * by pointer rather than by the old index.
 */
#include "teachinglinesclearcommand.h"

#include <easylogging++.h>

#include "render/scene/renderhubs.h"

teachinglinesClearCommand::teachinglinesClearCommand(QString type, TeachingLineStore& store)
    : type_(std::move(type)), store_(store) {
    index_ = store.chosen();
    const std::vector<TeachingLineStore::Record> list = store.records(TeachingLineStore::surfaceList(type_));
    if (index_ >= 0 && index_ < int(list.size())) target_ = list[std::size_t(index_)];
    store.beginErase();
}

// The exchange lets the erase be finished here only if no step has done so.
teachinglinesClearCommand::~teachinglinesClearCommand() {
    // Dropped before its step (the push was refused): nobody is to wait for it any more.
    if (pending_.exchange(false)) store_.finishErase(false);
}

void teachinglinesClearCommand::execute() {
    TeachingLineStore& store = store_;
    const TeachingLineStore::List list = TeachingLineStore::surfaceList(type_);
    const int s = state.load();
    if (target_ && s == CommandApply) {
        removedAt_ = store.remove(list, target_.get());
        // A negative index also makes the later undo insert nothing.
        if (removedAt_ < 0) LOG(WARNING) << "teaching line erase: the chosen line is no longer in its list";
    } else if (target_ && s == CommandRevert && removedAt_ >= 0) {
        store.insertAt(list, removedAt_, target_);
    }
    getRenderHubs()->redraw = true;
    pending_ = false;
    store.finishErase(true);
}
