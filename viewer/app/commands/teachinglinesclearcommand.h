#pragma once
// Erases the chosen teaching line of `store` (undoable; the skin tools' store, which
// outlives the command). Built on the GUI thread with the store's chosen index; "lines" erases from the lines, any other type from the eyelid borders.
//
// Construction marks an erase as pending in the store (saves wait for it); the first step
// ends it, as does deleting a command whose step never ran.
// Step: removes the record that was chosen when the command was built (kept by the
// command), then, in every state, resets the chosen index and sets eraseDone. Undo puts
// the record back at the index it was removed from. A chosen index past the end of the list
// changes nothing.
#include <QString>

#include "clipmorphcommand.h"
#include "core/skin/teachinglinestore.h"

class teachinglinesClearCommand : public ClipMorphCommand {
public:
    teachinglinesClearCommand(QString type, TeachingLineStore& store);
    ~teachinglinesClearCommand() override;

    void execute() override;
    void setClipUniforms(QOpenGLShaderProgram&) override {}

    int index() const { return index_; }

private:
    QString type_;
    TeachingLineStore& store_;
    int index_ = -1;                     // chosen index at construction
    int removedAt_ = -1;                 // where the last apply found the record
    TeachingLineStore::Record target_;   // the chosen record (null past the end)
    std::atomic<bool> pending_{true};    // the store's erase is still ours to end
};
