import "../api/global.css";
import { mountQuickStartPopup } from "./boot";

mountQuickStartPopup();
