// The projection and drawing engine.
#pragma once

// Time step of the moving bodies, in seconds. Written only by the World.
extern float extern_dt;
