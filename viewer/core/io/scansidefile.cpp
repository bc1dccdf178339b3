/*
 * Holds the default one-line JSON text for a scan's side file, two nested objects whose members
 * are empty.
 */
#include "scansidefile.h"

const char* const kScanSideFileTemplate =
    "{\"Plan\": {\"EyeSurgery\": \"\", \"FaceSurgery\": \"\", \"NoseSurgery\": \"\", \"MouthSurgery\": \"\", "
    "\"ChestSurgery\": \"\"}, \"ClientInfo\": {\"projectno\": \"\", \"id\": \"\", \"name\": \"\", "
    "\"gender\": \"\", \"birthday\": \"\", \"tel\": \"\", \"counselorname\": \"\", \"doctor\": \"\"}}";
