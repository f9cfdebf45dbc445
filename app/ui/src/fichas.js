// Tokens naming one listing or measuring request to the shell, which cancels them by token across
// every page it serves. Each page's run starts at a random point of a 2^52 space rather than at
// the clock: two pages opened in the same millisecond (or a page reloaded after many requests)
// would otherwise share tokens, and one page's cancel would cut the other's listing short.
let ultima = Math.floor(Math.random() * 2 ** 52);

export const nueva_ficha = () => ++ultima;
