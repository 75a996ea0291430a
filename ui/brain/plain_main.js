// The benchmark's yardstick page: Cerebrine's page with one object per node.
import { startPage } from "./page.js";
import { createDrawing } from "./plain_scene.js";

startPage(createDrawing);
