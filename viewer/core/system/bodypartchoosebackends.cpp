/*
 * Holds the body-part code of the process and answers the questions about it. Each flag loads the
 * code afresh and hands it to the matching pure test, so two calls in a row can see different
 * codes while it is being changed.
 */
#include "bodypartchoosebackends.h"

std::atomic<int> bodyPartTypeCode{1};

namespace {
BodyPartChooseBackends* gBodyPartChoose = nullptr;  // zero before any dynamic initialisation
}

BodyPartChooseBackends* getBodyPartChooseBackends() {
    if (!gBodyPartChoose) gBodyPartChoose = new BodyPartChooseBackends;
    return gBodyPartChoose;
}

namespace {
// Made by static initialisation, before main runs.
BodyPartChooseBackends* const gMadeAtStart = getBodyPartChooseBackends();
}

BodyPartChooseBackends::BodyPartChooseBackends(QObject* parent) : QObject(parent) {}

// Relaxed order suffices for a lone number, but a reader must not conclude from a new code that
// other data of the scan is visible yet.
int BodyPartChooseBackends::qelReconType() { return bodyPartTypeCode.load(std::memory_order_relaxed); }
void BodyPartChooseBackends::setQelReconType(int code) { bodyPartTypeCode.store(code, std::memory_order_relaxed); }

bool BodyPartChooseBackends::isChestType() { return isChestCode(qelReconType()); }
bool BodyPartChooseBackends::isHipRecon() { return isHipCode(qelReconType()); }
bool BodyPartChooseBackends::isFaceType() { return isFaceCode(qelReconType()); }
bool BodyPartChooseBackends::isMFaceType() { return isMFaceCode(qelReconType()); }
bool BodyPartChooseBackends::isModel700FaceType() { return isModel700FaceCode(qelReconType()); }
bool BodyPartChooseBackends::isModel600FaceType() { return isModel700FaceType(); }
