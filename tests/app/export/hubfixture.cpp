// The model hub test fixture (private data folder, database, scan files), shared with the
// hub tests.
#include "core/hub/hubtestutil.cpp"
