// Both questions go to the application on the bus: libatspi's cache keeps neither relations
// nor (with the cache mask set for such toolkits) children, so nothing is answered locally.
#include "platform/desktop/x11/atspi_wake.h"

#include "platform/desktop/x11/atspi_support.h"

namespace orvanel::platform::x11 {

bool reportsOnlyMissingChildren(AtspiAccessible* accessible) {
  GErrorHolder countError;
  const gint count = atspi_accessible_get_child_count(accessible, countError.out());
  if (countError || count <= 0) return false;
  for (gint i = 0; i < count; ++i) {
    GErrorHolder childError;
    GObjectRef<AtspiAccessible> child(atspi_accessible_get_child_at_index(accessible, i, childError.out()));
    if (!childError && child.get() != nullptr) return false;
  }
  return true;
}

void askAsAScreenReader(AtspiAccessible* accessible) {
  GErrorHolder attributesError;
  if (GHashTable* attributes = atspi_accessible_get_attributes(accessible, attributesError.out()))
    g_hash_table_unref(attributes);
  GErrorHolder relationsError;
  if (GArray* relations = atspi_accessible_get_relation_set(accessible, relationsError.out())) {
    for (guint i = 0; i < relations->len; ++i) {
      if (AtspiRelation* relation = g_array_index(relations, AtspiRelation*, i)) g_object_unref(relation);
    }
    g_array_free(relations, TRUE);
  }
}

}  // namespace orvanel::platform::x11
