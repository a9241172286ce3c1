// The completion screen of a successful run.
#pragma once

void sp();
