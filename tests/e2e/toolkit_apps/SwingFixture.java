// A Swing app with known contents, for the toolkit end-to-end tests.
//
//   java -Djavax.accessibility.assistive_technologies=... SwingFixture TITLE [--dialog]
//
// A JFrame titled TITLE at a fixed place holds a label, a text field, a check
// box and a button that opens a modal JDialog titled "Swing dialog" (a label
// and a button). With --dialog the dialog opens once the frame is shown.
// Prints "ready" once the frame is shown.
import java.awt.BorderLayout;
import java.awt.FlowLayout;
import java.awt.GridLayout;
import javax.swing.JButton;
import javax.swing.JCheckBox;
import javax.swing.JDialog;
import javax.swing.JFrame;
import javax.swing.JLabel;
import javax.swing.JPanel;
import javax.swing.JTextField;
import javax.swing.SwingUtilities;

public final class SwingFixture {
  private SwingFixture() {}

  static void openDialog(JFrame owner) {
    JDialog dialog = new JDialog(owner, "Swing dialog", true);
    JPanel content = new JPanel(new BorderLayout());
    content.add(new JLabel("Dialog label"), BorderLayout.CENTER);
    JPanel buttons = new JPanel(new FlowLayout());
    JButton ok = new JButton("Dialog OK");
    ok.addActionListener(event -> dialog.dispose());
    buttons.add(ok);
    content.add(buttons, BorderLayout.SOUTH);
    dialog.setContentPane(content);
    dialog.setSize(260, 120);
    dialog.setLocation(500, 420);
    dialog.setVisible(true);  // modal: returns once it is closed
  }

  public static void main(String[] args) {
    final String title = args.length > 0 ? args[0] : "Swing fixture";
    final boolean dialog = args.length > 1 && args[1].equals("--dialog");
    SwingUtilities.invokeLater(() -> {
      JFrame frame = new JFrame(title);
      frame.setDefaultCloseOperation(JFrame.EXIT_ON_CLOSE);
      JPanel content = new JPanel(new GridLayout(4, 1, 4, 4));
      content.add(new JLabel("Swing label"));
      JTextField field = new JTextField("Swing text");
      field.getAccessibleContext().setAccessibleName("Swing field");
      content.add(field);
      content.add(new JCheckBox("Swing check"));
      JButton open = new JButton("Open dialog");
      open.addActionListener(event -> openDialog(frame));
      content.add(open);
      frame.setContentPane(content);
      frame.setSize(360, 240);
      frame.setLocation(300, 200);
      frame.setVisible(true);
      System.out.println("ready");
      System.out.flush();
      if (dialog) SwingUtilities.invokeLater(() -> openDialog(frame));
    });
  }
}
