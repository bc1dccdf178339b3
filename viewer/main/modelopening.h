#pragma once
// The target of start-up's opening request: the model hub's opening routes.
#include "main/commandline.h"

ModelOpenTarget& modelOpenTarget();
