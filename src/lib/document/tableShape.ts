// The shape of a table: columns × rows × layers, frames running column fastest, then row, then layer.
export interface TableShape {
  cols: number;
  rows: number;
  layers: number;
}

/** The flat index of the cell at column x, row y and layer z of a table of `cols` × `rows` layers. */
export const cellIndex = (x: number, y: number, z: number, cols: number, rows: number): number => (z * rows + y) * cols + x;
