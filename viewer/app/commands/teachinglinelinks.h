#pragma once
// What the teaching-line commands work on and whom they tell (the skin tools fill it with
// their own: SkinAnalysisBackendsCls::teachingLineLinks): the line store, the saving of a
// list to the scan's side file and the report of a measured length (UIBackend's
// mesureValueChanged(length, false)). Called on the render thread; an empty member does
// nothing; `store` null: the commands change no list.
#include <QString>

#include <functional>

class TeachingLineStore;

struct TeachingLineLinks {
    TeachingLineStore* store = nullptr;
    std::function<void(const QString& type)> save;
    std::function<void(float length)> reportLength;
};
