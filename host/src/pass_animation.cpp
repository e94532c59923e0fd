#include "host_animation.h"

// The animation pass of the evaluation: every track of the document, of its
// objects and of their tags is set to its value at the document time.
namespace hostpass {
void Animate(BaseDocument* doc) {
  if (!doc) return;
  const BaseTime t = doc->GetTime();
  for (CTrack* tr : std::vector<CTrack*>(doc->Tracks())) tr->Animate(doc, t);
  // The nodes with tracks, kept by the document while its tree stays: a
  // ground of a thousand pieces without tracks costs no walk. A copy, named
  // by serial too: a parameter a track sets may change the tree.
  const std::vector<BaseDocument::KeptNode> nodes = doc->AnimatedNodes();
  const ULONG at = doc->GetStructure();
  for (const BaseDocument::KeptNode& n : nodes) {
    BaseList2D* node = n.node;
    if (doc->GetStructure() != at) {
      node = BaseList2D::FromSerial(n.serial);
      if (!node || node->GetDocument() != doc) continue;
    }
    hostanim::AnimateTracks(node, t);
  }
}
}  // namespace hostpass
