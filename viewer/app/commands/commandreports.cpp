#include "commandreports.h"

CommandReports& commandReports() {
    static CommandReports reports;
    return reports;
}
