#pragma once
// Adds one drawn teaching line to a list of the line store (undoable), through the links
// the skin tools give (app/commands/teachinglinelinks.h).
//
// Type "lines": the step appends the line, saves the "lines" and reports the length of
// this line; undo removes this line
// (not whichever is last) and saves again. "signName" and "eyelidBorder" (and any other
// name) append to / remove from their list without saving. The previews
// "crosssection_measuring" (appended to the lines, length reported) and "free_area"
// (the store's region-mask outline, replacing the last) run on reshow only; other types
// preview nothing.
//
// The command holds its record: it stays valid while the command lives, also after the
// list was emptied (a tear-down) and before a redo appends it again.
#include <QString>

#include "clipmorphcommand.h"
#include "teachinglinelinks.h"
#include "core/skin/teachinglinestore.h"

class teachinglinesCommand : public ClipMorphCommand {
public:
    teachinglinesCommand(TeachingLineStore::Record line, QString type, TeachingLineLinks links);
    ~teachinglinesCommand() override;

    void execute() override;
    void setClipUniforms(QOpenGLShaderProgram&) override {}

    // Sum of the distances between consecutive points of the line.
    float lineLength() const;
    const TeachingLineStore::Record& line() const { return line_; }
    const QString& type() const { return type_; }

private:
    TeachingLineStore::Record line_;
    QString type_;
    TeachingLineLinks links_;
};
