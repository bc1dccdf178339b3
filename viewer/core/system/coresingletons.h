#pragma once
// The program-wide instances of the core layer, each made on first use (or by static
// initialisation where its source says so) and never deleted. The model hub keeps its own
// accessor, jsonHubs::getInstance() (core/records/jsonhubs.h). The app's app/main/singletons.h
// declares every accessor of the program by including this header.
class BodyPartChooseBackends;
class LanguagesSetting;
class RigidTransformationCls;
class SoftWareTypeCls;

// The body-part choice (made by static initialisation).
BodyPartChooseBackends* getBodyPartChooseBackends();
// The settings and language tables (made on first use, GUI thread).
LanguagesSetting* getLanguagesSetting();
// The rigid registration of two scans (made on first use).
RigidTransformationCls& getRigidTransformation();
// The software type (made on first use, GUI thread).
SoftWareTypeCls* getSoftWareType();
