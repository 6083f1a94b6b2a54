// Recordings, traces and animated pictures of a flight: the one header the
// viewer and the tools include.
//
// The capture is told about frames and keys by its owner; it knows the
// World, the bodies and the figure, and the machine's services, but never
// the application that holds them.
#pragma once

#include "capture/gif_writer.h"
#include "capture/key_script.h"
#include "capture/recording.h"
#include "capture/trace_writer.h"
