#pragma once
// Declares the QML modules of the program: two instantiable types and eighteen
// singletons, all at version 1.0. Runs once, before the QML engine exists.
void registerQmlTypes();
