#pragma once
// The target of start-up's opening request: the model hub's opening routes.
#include "commandline.h"

ModelOpenTarget& modelOpenTarget();

// Decides what `args` ask to open (dispatchCommandLine), writes the request's log lines and,
// when it names a path that cannot be opened, logs why and tells the user.
StartupRequest dispatchAndReport(const QStringList& args, const StartupEnvironment& env,
                                 const QList<int>& undecodable = {});

// A command line handed over by a later start (app/main/singleinstance.h), with `workingFolder`
// the folder that start was made in: opens what it names in this running instance, as
// start-up would. A form that names nothing to open (no arguments, six or more) changes
// nothing.
void openHandedOverCommandLine(const QStringList& args, const QString& workingFolder, StartupEnvironment env,
                               const QList<int>& undecodable = {});
