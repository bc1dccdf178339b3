/*
 * Puts a held line record into a list of the store or takes it out again, as the command's state
 * and type string decide. Apply and revert work on the list picked from the type; any other state
 * is a preview, which acts for two types only. Each step that finds a store ends by asking for a
 * redraw.
 */
#include "teachinglinescommand.h"

#include <easylogging++.h>

#include "render/scene/renderhubs.h"

teachinglinesCommand::teachinglinesCommand(TeachingLineStore::Record line, QString type, TeachingLineLinks links)
    : line_(std::move(line)), type_(std::move(type)), links_(std::move(links)) {}

teachinglinesCommand::~teachinglinesCommand() = default;

float teachinglinesCommand::lineLength() const {
    return line_ ? TeachingLineStore::polylineLength(line_->pts) : 0.0f;
}

void teachinglinesCommand::execute() {
    if (!links_.store) {
        LOG(ERROR) << "teachinglinesCommand: no line store; nothing changed";
        return;
    }
    TeachingLineStore& store = *links_.store;
    const int s = state.load();
    const bool lines = type_ == QLatin1String("lines");
    // The two preview types also fall through to EyelidBorder here, but their preview branches do
    // not use `list`.
    const TeachingLineStore::List list = lines ? TeachingLineStore::Lines
                                         : type_ == QLatin1String("signName") ? TeachingLineStore::SignName
                                                                                : TeachingLineStore::EyelidBorder;
    if (s == CommandApply) {
        store.append(list, line_);
        if (lines) {
            // The append comes first, so the saved list already holds the new line.
            if (links_.save) links_.save(type_);
            if (links_.reportLength) links_.reportLength(lineLength());
        }
    } else if (s == CommandRevert) {
        // Matches the record by pointer, so lines added since do not matter; when it is not found,
        // the save below still runs.
        if (store.remove(list, line_.get()) < 0)
            LOG(WARNING) << "teaching line undo: the line is no longer in its list";
        if (lines && links_.save) links_.save(type_);
    } else if (type_ == QLatin1String("crosssection_measuring")) {
        store.append(TeachingLineStore::Lines, line_);
        if (links_.reportLength) links_.reportLength(lineLength());
    } else if (type_ == QLatin1String("free_area")) {
        // The outline of the mask as it is now: it replaces the last one and is not a
        // teaching line (never saved with them).
        store.setMaskOutline(line_);
    }
    getRenderHubs()->redraw = true;
}
