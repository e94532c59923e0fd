/*
 * Checks what the tag's Draw call emits through the recording host draw stub: circles for the end
 * pairs and rollers, boxes for tread links, and a cyan line with handles for the tensioner's
 * travel. Each test builds a rig with the fixture, evaluates it at time 0 so the rig state exists,
 * and then calls Draw. Draw clears the record first, so every check sees only the calls of the
 * latest draw. Calls and Circles then filter that record by kind and by colour.
 */
#include "host_draw.h"
#include "rotelix_test_support.h"

namespace {

class TrackDrawTest : public RotelixTest {
 protected:
  // Builds the rig with one roller pair by default and evaluates at time 0, so counts such as
  // treadLinkCount are set before anything is drawn.
  BaseTag* Rig(LONG rollers = 1) {
    car = NewCar();
    BaseTag* tag = NewTag(car);
    BuildRig(tag, rollers);
    Evaluate(tag, 0.0);
    return tag;
  }
  // Clearing first matters because several tests draw twice and compare counts from the second
  // draw alone.
  void Draw(BaseTag* tag) {
    bd.ClearCalls();
    BaseDrawHelp bh(&bd, doc, car);
    EXPECT_TRUE(Data(tag)->Draw(tag, car, &bd, &bh));
  }
  // Keeps the recorded order, which tests rely on when they index into the result, such as circle
  // 1 being the side-1 front wheel.
  std::vector<const DrawCall*> Calls(DrawCall::Kind kind) const {
    std::vector<const DrawCall*> out;
    for (const DrawCall& c : bd.Calls())
      if (c.kind == kind) out.push_back(&c);
    return out;
  }
  // Colours are compared within a tolerance because they are computed as 0–255 values divided by
  // 255.
  static Bool SameColour(const Vector& a, const Vector& b) { return (a - b).GetLength() < 1e-9; }
  LONG Circles(const Vector& colour) const {
    LONG n = 0;
    for (const DrawCall* c : Calls(DrawCall::kCircle)) n += SameColour(c->color, colour);
    return n;
  }
  BaseObject* car = nullptr;
  BaseDraw bd;
  // Draw colours are given as 0–255 triples scaled into the 0..1 range that the recorded calls
  // carry.
  const Vector endColour = Vector(228, 45, 45) / 255.0;
  const Vector rollerColour = Vector(239, 129, 129) / 255.0;
};

TEST_F(TrackDrawTest, DrawsEveryGuideInWorldCoordinates) {
  BaseTag* tag = Rig(1);
  car->SetRelPos(Vector(0, 0, 1000));
  Draw(tag);
  // Four end circles are the front and rear pairs on both sides, and two roller circles are the
  // single roller pair.
  EXPECT_EQ(Circles(endColour), 4);
  EXPECT_EQ(Circles(rollerColour), 2);
  // Every matrix call is the identity, so each shape arrives already in world coordinates. With
  // the car moved to z 1000, the front wheel at body z 210 shows up at 1210.
  for (const DrawCall* m : Calls(DrawCall::kMatrix)) EXPECT_EQ(m->matrix, Matrix());

  // The side-1 front wheel: radius 30 in its YZ plane, at its world place.
  const DrawCall* first = Calls(DrawCall::kCircle)[1];
  ExpectNear(first->matrix.off, Vector(80, 0, 1210), 1e-9);
  // The circle's first axis is the wheel's z axis scaled by radius 30. It is reversed because the
  // side-1 object is turned by heading pi.
  ExpectNear(first->matrix.v1, Vector(0, 0, -30), 1e-9);  // its z axis, turned round
  ExpectNear(first->matrix.v2, Vector(0, 30, 0), 1e-9);

  // One box per tread link on both tracks.
  const LONG n = State(tag).treadLinkCount;
  ASSERT_EQ(static_cast<LONG>(Calls(DrawCall::kBox).size()), 2 * n);
  const DrawCall* box = Calls(DrawCall::kBox)[0];
  EXPECT_TRUE(box->flags);
  EXPECT_EQ(box->size, 0.5);
  EXPECT_NEAR(box->matrix.v1.GetLength(), 25.0, 1e-9);  // the car's rear wheel width
  EXPECT_NEAR(box->matrix.v2.GetLength(), 5.0, 1e-9);   // inset
  EXPECT_NEAR(box->matrix.v3.GetLength(), 20.0, 1e-9);  // link length
}

// The travel line stands where the tensioner does, also in a rig folder
// moved and turned (which carries it sideways only by the folder's x
// offset): about the car's x axis, or about two axes.
TEST_F(TrackDrawTest, TensionerTravelLine) {
  // Three folder placements: plain, moved and tilted, and moved 12 sideways while turned about two
  // axes.
  for (const Matrix& folderMl : {Matrix(), MatrixMove(Vector(12, 20, -35)) * HPBToMatrix(Vector(0, 0.15, 0)),
                                 MatrixMove(Vector(12, 0, 0)) * HPBToMatrix(Vector(pi / 2, pi / 2, 0))}) {
    car = NewCar();
    // Only the folder's x offset is expected to shift the line. Its other offsets and its turn are
    // not.
    const Real dx = folderMl.off.x;
    SCOPED_TRACE(dx);
    BaseObject* body = car->GetDataInstance()->GetObjectLink(RIG_BODY, doc);
    NewNull(body, GeLoadString(IDS_RIG_FOLDER).c_str())->SetMl(folderMl);
    BaseTag* tag = NewTag(car);
    Bc(tag).SetBool(ROTELIX_REAR_TENSIONER, true);
    Bc(tag).SetBool(ROTELIX_FRONT_TENSIONER, false);
    BuildRig(tag, 0);
    Evaluate(tag, 0.0);
    Draw(tag);
    const Vector cyan = Vector(49, 207, 246) / 255.0;
    std::vector<const DrawCall*> lines, handles;
    for (const DrawCall* c : Calls(DrawCall::kLine))
      if (SameColour(c->color, cyan)) lines.push_back(c);
    for (const DrawCall* c : Calls(DrawCall::kHandle))
      if (SameColour(c->color, cyan)) handles.push_back(c);
    // There is one travel line per side and three handles per side: the rest point and both ends
    // of the range.
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_EQ(handles.size(), 6u);
    // Rest (0, -210), direction (0, 0, -1), travel 10; x just outside the track.
    ExpectNear(lines[0]->world[0], Vector(dx - 81, 0, -200));
    ExpectNear(lines[0]->world[1], Vector(dx - 81, 0, -220));
    ExpectNear(lines[1]->world[0], Vector(dx + 81, 0, -200));
    ExpectNear(handles[0]->world[0], Vector(dx - 81, 0, -210));
    ExpectNear(handles[1]->world[0], Vector(dx - 81, 0, -220));
    ExpectNear(handles[2]->world[0], Vector(dx - 81, 0, -200));
  }
}

// With CAR_DRAW_RIG off, the draw records no calls of any kind.
TEST_F(TrackDrawTest, NothingWhileTheCarHidesItsRig) {
  BaseTag* tag = Rig();
  car->GetDataInstance()->SetBool(CAR_DRAW_RIG, false);
  Draw(tag);
  EXPECT_TRUE(bd.Calls().empty());
}

// Clearing link 0 of a pair drops both circles of that pair. The front pair vanishes, the rear
// pair remains, and the only roller pair goes entirely.
TEST_F(TrackDrawTest, PairsStopAtTheFirstMissingLink) {
  BaseTag* tag = Rig(1);
  Bc(tag).SetLink(ROTELIX_FRONT_LINK, nullptr);
  Bc(tag).SetLink(ROTELIX_ROLLER_LINK, nullptr);
  Draw(tag);
  EXPECT_EQ(Circles(endColour), 2);  // the rear pair only
  EXPECT_EQ(Circles(rollerColour), 0);
}

TEST_F(TrackDrawTest, TreadBoxesFollowTheChain) {
  BaseTag* tag = Rig(0);
  const LONG n = State(tag).treadLinkCount;
  // Turning off deform mode on the second side-1 tread link drops just that link's box.
  Link(tag, ROTELIX_TREAD_LINK + 1)->GetNext()->SetDeformMode(false);
  Draw(tag);
  EXPECT_EQ(static_cast<LONG>(Calls(DrawCall::kBox).size()), 2 * n - 1);
  // Clearing only the side-0 head link removes every box, including those of side 1.
  Bc(tag).SetLink(ROTELIX_TREAD_LINK, nullptr);
  Draw(tag);
  EXPECT_TRUE(Calls(DrawCall::kBox).empty());
}

}  // namespace
