// Appended to the compiled engine's loader, making it an ES module for the page and its
// workers alike.
export default createEngine;
