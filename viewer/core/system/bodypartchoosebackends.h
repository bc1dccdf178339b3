#pragma once
// The body-part type of the open scan, one code for the whole process, and the yes/no
// questions QML (singleton "BodyPartChoose") and the program code ask about it.
//
// Codes: 0, 1, 5, 6, 7 face scans (0, 6, 7 the M-face group; 1 the 700 face scan),
// 2 chest, 3 hip, 4 and any other code: none of the flags.
#include <QObject>
#include <atomic>

#include "coresingletons.h"

// The body-part type code of the open scan; 1 before any scan is opened. Written by the
// model hub whenever it opens a scan (GUI thread), read from any thread.
extern std::atomic<int> bodyPartTypeCode;

class BodyPartChooseBackends : public QObject {
    Q_OBJECT
    // Constant for the QML engine: a binding reads each value once.
    Q_PROPERTY(int qelReconType READ qelReconType CONSTANT)
    Q_PROPERTY(bool isChestType READ isChestType CONSTANT)
    Q_PROPERTY(bool isHipRecon READ isHipRecon CONSTANT)
    Q_PROPERTY(bool isFaceType READ isFaceType CONSTANT)
    Q_PROPERTY(bool isMFaceType READ isMFaceType CONSTANT)
    Q_PROPERTY(bool isModel700FaceType READ isModel700FaceType CONSTANT)
    // The scanner family the installation serves: the 700 family (device values in
    // "RZN_700"); the other six are false in this build.
    Q_PROPERTY(bool isDevice700 READ isDevice700 CONSTANT)
    Q_PROPERTY(bool isDevice500 READ isDevice500 CONSTANT)
    Q_PROPERTY(bool isDevice600 READ isDevice600 CONSTANT)
    Q_PROPERTY(bool isDevice800 READ isDevice800 CONSTANT)
    Q_PROPERTY(bool isDeviceA2 READ isDeviceA2 CONSTANT)
    Q_PROPERTY(bool isDeviceOral READ isDeviceOral CONSTANT)
    Q_PROPERTY(bool isDeviceHandheld READ isDeviceHandheld CONSTANT)

public:
    explicit BodyPartChooseBackends(QObject* parent = nullptr);

    // The current code (bodyPartTypeCode) and a setter for the model hub.
    static int qelReconType();
    static void setQelReconType(int code);

    static bool isChestType();         // code 2
    static bool isHipRecon();          // code 3
    static bool isFaceType();          // code 0, 1, 5, 6 or 7
    static bool isMFaceType();         // code 0, 6 or 7
    static bool isModel700FaceType();  // code 1
    static bool isModel600FaceType();  // the same question as isModel700FaceType

    // The same questions for a given code (pure; used by the getters above).
    static bool isChestCode(int code) { return code == 2; }
    static bool isHipCode(int code) { return code == 3; }
    static bool isFaceCode(int code) { return code == 0 || code == 1 || code == 5 || code == 6 || code == 7; }
    static bool isMFaceCode(int code) { return code == 0 || code == 6 || code == 7; }
    static bool isModel700FaceCode(int code) { return code == 1; }

    static bool isDevice700() { return true; }
    static bool isDevice500() { return false; }
    static bool isDevice600() { return false; }
    static bool isDevice800() { return false; }
    static bool isDeviceA2() { return false; }
    static bool isDeviceOral() { return false; }
    static bool isDeviceHandheld() { return false; }
};
