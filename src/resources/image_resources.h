// The images compiled into this library (":/image/..."), registered on first use.
#pragma once

void psInitImageResources();
