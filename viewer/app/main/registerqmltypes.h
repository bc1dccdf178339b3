#pragma once
// Declares the QML modules of the program: the instantiable types and the singletons
// (qmlFacadeTypes), all at version 1.0. Runs once, before the QML engine exists.
#include <vector>

struct QMetaObject;

void registerQmlTypes();

// One QML type of the program: its module, its QML name, its class's meta-object (whose
// invokables and public slots QML may call) and whether it is a singleton.
struct QmlFacadeType {
    const char* module;
    const char* qmlName;
    const QMetaObject* meta;
    bool singleton;
    void (*registerType)();
};
// Every type registerQmlTypes declares, in the order it declares them.
const std::vector<QmlFacadeType>& qmlFacadeTypes();
