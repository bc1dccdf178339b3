/*
 * Adds, removes or previews one teaching line in the skin analysis store, depending on the
 * command's state. The type string picks the list, and only "lines" is also saved and reported as
 * a length on apply. Each run ends by asking for a redraw.
 */
#include "command/teachinglinescommand.h"

#include <easylogging++.h>

#include "backends/skinanalysisbackendscls.h"
#include "handler/commonbackends.h"
#include "render/renderhubs.h"

teachinglinesCommand::teachinglinesCommand(TeachingLineStore::Record line, QString type)
    : line_(std::move(line)), type_(std::move(type)) {}

teachinglinesCommand::~teachinglinesCommand() = default;

float teachinglinesCommand::lineLength() const {
    // A missing line measures 0.
    return line_ ? TeachingLineStore::polylineLength(line_->pts) : 0.0f;
}

void teachinglinesCommand::execute() {
    SkinAnalysisBackendsCls* skin = getSkinAnalysis();
    TeachingLineStore& store = skin->lineStore();
    const int s = state.load();
    const bool lines = type_ == QLatin1String("lines");
    // Any type other than "lines" and "signName" falls through to the eyelid border list.
    const TeachingLineStore::List list = lines ? TeachingLineStore::Lines
                                         : type_ == QLatin1String("signName") ? TeachingLineStore::SignName
                                                                                : TeachingLineStore::EyelidBorder;
    if (s == CommandApply) {
        // The append comes before the save, so that the saved list already contains the new line.
        store.append(list, line_);
        if (lines) {
            skin->saveTeachingLines(type_, false);
            emit getBackends()->mesureValueChanged(lineLength(), false);
        }
    } else if (s == CommandRevert) {
        // The line is found by its pointer, not by its points, so undo needs the very record that
        // apply appended; a negative result means it was not in the list.
        if (store.remove(list, line_.get()) < 0)
            LOG(WARNING) << "teaching line undo: the line is no longer in its list";
        if (lines) skin->saveTeachingLines(type_, false);
    } else if (type_ == QLatin1String("crosssection_measuring")) {
        store.append(TeachingLineStore::Lines, line_);
        emit getBackends()->mesureValueChanged(lineLength(), false);
    } else if (type_ == QLatin1String("free_area")) {
        store.append(TeachingLineStore::Lines, line_);
    }
    getRenderHubs()->redraw = true;
}
