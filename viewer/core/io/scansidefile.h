#pragma once
// The default side file of a scan (model folder + id + ".json"): one line of UTF-8 JSON,
// no line break at its end:
// {"Plan": {EyeSurgery, FaceSurgery, NoseSurgery, MouthSurgery, ChestSurgery},
//  "ClientInfo": {projectno, id, name, gender, birthday, tel, counselorname, doctor}},
// every member the empty string. The JSON document (core/records/jsondocumentcls.h) fills new
// side files with it; the example model is written with it.
extern const char* const kScanSideFileTemplate;
