#pragma once
// The folders the program's pictures and films go to. One folder per kind, used by every
// producer, by the folder openers and by the clean-up of old files:
//   captures    the user's Pictures location + "/orvex/"
//   recordings  the user's Movies location + "/orvex/"
// Both end with "/". Any thread.
#include <QString>

QString capturePicturesFolder();
QString recordingMoviesFolder();
