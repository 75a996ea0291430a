// Cerebrine's page with its drawing: nodes, links and glow in three draw calls.
import { startPage } from "./page.js";
import { createDrawing } from "./scene.js";

startPage(createDrawing);
