/*
 * Turns an access request into the creation of a missing store root, and hands every caller the
 * same store object.
 */
#include "calendar/store_access.h"

#include "calendar/vdir_store.h"

namespace orlin {

AccessAnswer requestStoreAccess(CalendarStore& store) {
  switch (store.access()) {
    case StoreAccess::readable: return {true, std::nullopt};
    case StoreAccess::unreadable: return {false, std::nullopt};
    case StoreAccess::absent: break;
  }
  Result<bool> created = store.createRoot();
  if (!created) return {false, created.error().description};
  // Looks again, since a root that was created may still turn out unreadable.
  return {store.access() == StoreAccess::readable, std::nullopt};
}

std::shared_ptr<CalendarStore> sharedCalendarStore() {
  static const std::shared_ptr<CalendarStore> store = std::make_shared<VdirStore>(VdirStore::defaultRoot());
  return store;
}

}  // namespace orlin
