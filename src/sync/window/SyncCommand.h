// "Mit CardDAV-Adreßbuch abgleichen ...": links the open book with a CardDAV address book on
// first use, then syncs it both ways with a progress window, the conflict question per
// address and a summary. For the levels that may import.
#pragma once

void SyncWithCardDav();
