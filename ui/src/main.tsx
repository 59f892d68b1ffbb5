import { createRoot } from "react-dom/client";
import "./styles.css";

// Placeholder start: the application shell replaces this.
createRoot(document.getElementById("root")!).render(<h1>Kovalo</h1>);
